#include "monitor/mqtt_client.h"
