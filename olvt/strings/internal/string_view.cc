// The string-view library has no code of its own: std::string_view is the
// text type throughout, and this translation unit defines nothing.
