#include "monitor/prometheus_exporter.h"
