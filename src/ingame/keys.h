// Key bindings.
#pragma once

// Reads the key scheme setting and keys.cfg from the configuration folder.
void Keys_LoadSettings(void);
