// allowed
#include "lower/lower.h"
#include "tests/support/helper.h"
#include "upper/tests/upper_fixture.h"
#include "upper/upper.h"
