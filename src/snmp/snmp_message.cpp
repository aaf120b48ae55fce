#include "snmp/snmp_message.h"
