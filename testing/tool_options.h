// The option listing of the command's option set, its own options and the
// logger's, as the usage text and the option set's own usage show it.
#pragma once

namespace testing_support {

inline constexpr char kToolOptionListing[] =
    "  -h\tshow usage\n"
    "  -loop\n"
    "    \t5s loop check for a hour\n"
    "  -qxlog.dev\n"
    "    \tShortcut to enabled dev level flag\n"
    "  -qxlog.level string\n"
    "    \tFlag level (error, support, dev, none)\n"
    "  -v\tshow version\n";

}  // namespace testing_support
