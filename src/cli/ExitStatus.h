#pragma once

// The exit statuses of the window-less verbs.

constexpr int ExitOk = 0;
constexpr int ExitFailure = 1; // the job failed: a file, the port
constexpr int ExitUsage = 2; // the command line is wrong
