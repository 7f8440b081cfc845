/* The four contracts as a C program sees them. Compiled only, linked nowhere. */
#include "dllfile.h"
#include "fpr.h"
#include "livescan.h"
#include "sdtapi.h"
