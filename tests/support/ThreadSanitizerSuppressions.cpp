// Linked into every test program. ThreadSanitizer sees libpulse (reached
// through ALSA's pulse plugin, also when the sound sources are listed) hand
// memory between its threads through atomics it does not instrument.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libpulsecommon\nrace:libpulse.so\nrace:libasound_module_pcm_pulse\n";
}
