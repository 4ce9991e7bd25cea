#pragma once

namespace velmar {

// The working file every read-out is captured into and every chart is drawn
// from; it lives in the working directory fixed at start-up.
inline constexpr char WorkingFileName[] = "Flash.tmp";

}  // namespace velmar
