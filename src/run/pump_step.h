#pragma once

// Called for every block of data moved: after the first 100 ms of the run it notices a
// cancel (and stops the run with 255) and keeps the window alive by one message.
void PumpStep();
// Forgets the recorded start time.
void ResetPumpStep();
