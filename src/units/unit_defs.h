// The unit definition table.
// Stand-in until the units module is built: only its teardown.
#pragma once

// Frees the table and everything hanging off it.
void Units_FreeDefs();
