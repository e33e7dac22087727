#include "RarReader.h"

// Placeholder until the libarchive reader lands.
std::unique_ptr<IRarReader> MakeRarReader() { return nullptr; }
