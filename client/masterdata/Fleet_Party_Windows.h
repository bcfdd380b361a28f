#pragma once
// The fleet lists (vehicle types, boxes, refrigerators), the vehicle record and
// the party windows (owners, sponsors, drivers, customers) hand their openers
// to the command registry and the board's vehicle record (the shell's registry).
void RegisterFleetPartyWindows();
