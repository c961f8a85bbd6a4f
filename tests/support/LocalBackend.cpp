#include "LocalBackend.h"
