// Effects on the DAC.
#pragma once

// Fades entries 1..255 to black over 64 retraces; entry 0 is left alone.
void FadeToBlack();
