#pragma once

#include "core/port/PortDriver.h"

#include <memory>
#include <string>

// The drivers that write straight to a parallel port's data register, or to
// a trace file in its place. They write on the caller's thread.

// Their names in driver strings.
inline constexpr char AutoKindName[] = "auto";
inline constexpr char PpdevKindName[] = "ppdev";
inline constexpr char IoportKindName[] = "ioport";
inline constexpr char TraceKindName[] = "trace";
inline constexpr char NoneKindName[] = "none";

// Never opens; OpenError gives the reason, when there is one.
std::unique_ptr<PortDriver> MakeNoneDriver(std::string reason = {});
std::unique_ptr<PortDriver> MakeTraceDriver(const std::string &path);
// ppdev, else ioport. These two give a driver that never opens where the
// platform lacks them.
std::unique_ptr<PortDriver> MakeAutoDriver();
std::unique_ptr<PortDriver> MakePpdevDriver();
std::unique_ptr<PortDriver> MakeIoportDriver();

// Applies PortOptions to a driver that writes whole bytes.
std::unique_ptr<PortDriver> MakeMappedDriver(std::unique_ptr<PortDriver> driver, const PortOptions &options);
