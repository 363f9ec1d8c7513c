#pragma once
// The program's own name: the window's caption at start and the caption of
// message boxes that bring none of their own.
inline constexpr const char* kProgramTitle = "Vortani 2 File Tool";
