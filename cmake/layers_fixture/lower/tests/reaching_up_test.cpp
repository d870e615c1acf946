// refused: a test includes a folder listed after its own
#include "upper/upper.h"
