#pragma once

namespace varnolet {

// Puts the calling thread, which renders sound, ahead of ordinary work: real-time
// scheduling where the system allows it, else a better nice value where that is
// allowed, else nothing. Never fails. Returns whether real-time scheduling was granted.
bool RaiseThisThreadForAudio();

}  // namespace varnolet
