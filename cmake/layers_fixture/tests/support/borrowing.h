// refused: shared test support borrows a folder's test header
#include "upper/tests/upper_fixture.h"
