// refused: a test borrows the test header of another folder
#include "lower/tests/lower_fixture.h"
