# The fuzz targets: each one's sources (the fuzz folder's own, then the station's) and the
# libraries it links. fuzz/CMakeLists.txt builds them for libFuzzer; the main build builds
# each as a program that runs its seeds once, as a test. Both define fuzz_target(NAME
# SOURCES ... [LIBRARIES ...]) before they include this file.

# QUARLEN.CFG: the reader's parsing, and what the writer makes of what it took.
fuzz_target(config SOURCES config_fuzz.cpp LIBRARIES quarlen_program quarlen_pc)

# The F3 loader on a headless PC: the file's bytes, loaded in any acquisition mode.
fuzz_target(recording SOURCES recording_fuzz.cpp LIBRARIES quarlen_program quarlen_pc)

# Key scripts: the parser alone, with a PC that touches no file.
fuzz_target(key_script SOURCES key_script_fuzz.cpp key_script_pc.cpp ${QUARLEN_KEY_SCRIPT_SOURCES})

# quarlen-export --to-recording: the CSV reader.
fuzz_target(export_csv SOURCES export_csv_fuzz.cpp ${QUARLEN_CSV_READER_SOURCES})

# quarlen-print and the png printer: the ESC/P page renderer.
fuzz_target(escp SOURCES escp_fuzz.cpp ${QUARLEN_ESCP_SOURCES})
# The same renderer on streams far longer than the input, read in pieces.
fuzz_target(escp_stream SOURCES escp_stream_fuzz.cpp ${QUARLEN_ESCP_SOURCES})

# A station journal (QUARLEN.JNL) as the next start and quarlen-export read it.
fuzz_target(journal SOURCES journal_fuzz.cpp ${QUARLEN_JOURNAL_FORMAT_SOURCES})
