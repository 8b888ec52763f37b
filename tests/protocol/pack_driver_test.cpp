#include <gtest/gtest.h>

#include "protocol/pack_driver.h"
#include "test_support.h"
