// Hands the lockstep and the match front end to the lower modules that call
// them through slots: the order builders' uplink and the settings store the
// device token lives in. Called at start-up and by test programs.
#pragma once

void App_LinkMatch(void);
