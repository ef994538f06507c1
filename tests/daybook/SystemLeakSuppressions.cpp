// The leak checker of the sanitizer build reports memory that system
// libraries keep for the life of the process: the font cache of fontconfig
// and the audio client that Qt's media player opens even when no sound
// server is running. Neither is ours to free; everything else is checked.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpulse.so\n";
}
