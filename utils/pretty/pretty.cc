#include "utils/pretty/pretty.h"
