// refused: a benchmark borrows a folder's test header
#include "lower/tests/lower_fixture.h"
