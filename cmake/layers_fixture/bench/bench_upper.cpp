// allowed
#include "lower/lower.h"
#include "tests/support/helper.h"
#include "upper/upper.h"
