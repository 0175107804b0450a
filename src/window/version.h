#pragma once

// The program's version record: what it says about itself in --version, in
// the application's about data and in the metainfo file.
namespace VersionRecord {
inline constexpr char ProductName[] = "Pelgar";
inline constexpr char FileVersion[] = "1.1.0.0";
inline constexpr char ProductVersion[] = "1.1";
inline constexpr char FileDescription[] = "Январь 2007";
inline constexpr char Comments[] = "It is super game";
} // namespace VersionRecord

// The text `pelgar --version` prints, one field a line: the Russian ones,
// so the English comment stays in the about data alone.
const char *VersionText();
