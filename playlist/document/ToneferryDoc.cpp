#include "ToneferryDoc.h"
