#include "Publisher.h"
