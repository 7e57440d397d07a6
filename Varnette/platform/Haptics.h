#pragma once

// Impact feedback: desktops have no haptic engine, so the calls do nothing. The call sites stay
// where the interaction asks for a tap to be felt.
namespace Haptics {
inline void impactMedium() {}
} // namespace Haptics
