#include "monitor/mqtt_settings.h"
