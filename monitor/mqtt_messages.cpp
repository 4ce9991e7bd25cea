#include "monitor/mqtt_messages.h"
