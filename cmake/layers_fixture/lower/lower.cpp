// refused: a folder includes one listed after it
#include "upper/upper.h"
