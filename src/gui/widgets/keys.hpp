// Key codes as the toolkit sees them: GLFW's numbering, which the host's
// backend puts into io.KeysDown (the headless test harness uses the same), so
// `ImGui::IsKeyPressed(key::F5)` means the same everywhere.
#pragma once

namespace korvan::key {

inline constexpr int Space = 32;
inline constexpr int A = 65;
inline constexpr int P = 80;
inline constexpr int Escape = 256;
inline constexpr int Enter = 257;
inline constexpr int Tab = 258;
inline constexpr int Backspace = 259;
inline constexpr int Insert = 260;
inline constexpr int Delete = 261;
inline constexpr int Right = 262;
inline constexpr int Left = 263;
inline constexpr int Down = 264;
inline constexpr int Up = 265;
inline constexpr int PageUp = 266;
inline constexpr int PageDown = 267;
inline constexpr int Home = 268;
inline constexpr int End = 269;
inline constexpr int F1 = 290;  // F2 to F12 follow in order
inline constexpr int F2 = F1 + 1;
inline constexpr int F3 = F1 + 2;
inline constexpr int F4 = F1 + 3;
inline constexpr int F5 = F1 + 4;
inline constexpr int F6 = F1 + 5;
inline constexpr int F7 = F1 + 6;
inline constexpr int F8 = F1 + 7;
inline constexpr int KeypadEnter = 335;

}  // namespace korvan::key
