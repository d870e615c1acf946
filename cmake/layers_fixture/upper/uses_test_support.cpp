// refused: code that is no test uses test support
#include "tests/support/helper.h"
