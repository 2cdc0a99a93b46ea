// The number format now lives with the output devices that write it.
#pragma once

#include "device/NumberFormat.h"
