// allowed
#include "upper/tests/upper_fixture.h"
