// The mod registry's command-line verbs.
#pragma once

// Runs "list", "install" or "remove"; returns the process exit code.
int ModRegistry_Cli(const char *verb, const char *modId, const char *serverAddress, const char *modRoot);
