# Thin driver over CMake: make run, make test, make install, make deb, ...
BUILD      ?= build
ASAN_BUILD ?= build-asan
RUN_BUILD  ?= build-run
DEB_BUILD  ?= build-deb
PREFIX     ?= /usr/local
JOBS       := $(shell nproc)
# No "Entering directory" lines from make, here or in the builds' own makes.
MAKEFLAGS  += --no-print-directory
# TG_DEPS=no: no check of what the build needs, and no package installed (scripts/deps.sh).
TG_DEPS    ?= yes
export TG_DEPS

.PHONY: all deps build build-asan run install uninstall deb test test-plain test-asan format clean

all: build

deps:
	@./scripts/deps.sh test

# The editor alone, with no test, built by Ninja (whose check of an up-to-date tree takes
# milliseconds) and quietly: only warnings and errors are shown. make run and make install.
RUN_CONFIGURE = [ -f $(RUN_BUILD)/CMakeCache.txt ] || \
	cmake -S . -B $(RUN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
	      >/dev/null

run:
	@./scripts/deps.sh run
	@$(RUN_CONFIGURE)
	@./scripts/quiet_build.sh $(RUN_BUILD) tessaglyph
	@./$(RUN_BUILD)/tessaglyph

# The program, its manual page, desktop entry and icons under $(DESTDIR)$(PREFIX). It
# installs no package: it only says what is missing.
install:
	@./scripts/deps.sh --check run install
	@$(RUN_CONFIGURE)
	@./scripts/quiet_build.sh $(RUN_BUILD)
	@DESTDIR="$(DESTDIR)" cmake --install $(RUN_BUILD) --prefix "$(PREFIX)" --strip
	@printf '%s\n%s\n' "$(DESTDIR)" "$(PREFIX)" >$(RUN_BUILD)/install_where.txt

# What the last make install put under $(DESTDIR)$(PREFIX) removed again, from its manifest,
# each file named: give the same PREFIX and DESTDIR.
uninstall:
	@./scripts/uninstall.sh "$(RUN_BUILD)" "$(DESTDIR)" "$(PREFIX)"

# The Debian package, built with Debian's hardening flags: $(DEB_BUILD)/tessaglyph_*.deb
deb:
	@./scripts/deps.sh deb
	@./scripts/deb.sh $(DEB_BUILD)

# The builds show only the compiler's and the linker's warnings and errors (quiet_build.sh).
build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@echo "Building $(BUILD)/"
	@JOBS=$(JOBS) ./scripts/quiet_build.sh $(BUILD)

build-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTG_SANITIZE=ON >/dev/null
	@echo "Building $(ASAN_BUILD)/"
	@JOBS=$(JOBS) ./scripts/quiet_build.sh $(ASAN_BUILD)

# Every test, in the plain build and again under address and undefined-behaviour sanitizers:
# a line per test, a failing test's whole output, and the failures listed again at the end.
test: test-plain test-asan

test-plain: build
	@JOBS=$(JOBS) ./scripts/quiet_test.sh $(BUILD)

test-asan: build-asan
	@JOBS=$(JOBS) ./scripts/quiet_test.sh $(ASAN_BUILD)

format:
	@./scripts/deps.sh format
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(RUN_BUILD) $(DEB_BUILD) $(SOAK_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD)

# The long random-key soak under address and undefined-behaviour sanitizers (optimised, so a
# million keys take a couple of minutes): make soak SOAK_KEYS=1000000 SOAK_SEED=1
SOAK_BUILD ?= build-soak-asan
SOAK_KEYS  ?= 1000000
SOAK_SEED  ?= 1
.PHONY: soak
soak: deps
	@cmake -S . -B $(SOAK_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTG_SANITIZE=ON >/dev/null
	@cmake --build $(SOAK_BUILD) -j$(JOBS) --target tg_soak
	@$(SOAK_BUILD)/tests/tg_soak $(SOAK_KEYS) $(SOAK_SEED)

# The size prompt under libFuzzer for FUZZ_TIME seconds (clang++, its own build): new inputs
# go to $(FUZZ_BUILD)/corpus, a failing input to $(FUZZ_BUILD)/crash-* (or timeout-*).
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME  ?= 60
.PHONY: fuzz
fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	       -DTG_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j$(JOBS) --target tg_fuzz_input_size
	@mkdir -p $(FUZZ_BUILD)/corpus
	@$(FUZZ_BUILD)/tests/tg_fuzz_input_size -max_total_time=$(FUZZ_TIME) -timeout=5 \
	    -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus tests/core/fuzz_corpus

# The glyph file's PNG reader under libFuzzer for FUZZ_TIME seconds, the same way: new inputs
# to $(FUZZ_BUILD)/png_corpus; FUZZ_RUNS=N stops after N runs instead. Inputs grow to 64 KiB,
# past the 4 KiB pieces the reader hands libpng.
FUZZ_RUNS ?= -1
.PHONY: fuzz-png
fuzz-png: deps
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	       -DTG_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j$(JOBS) --target tg_fuzz_png_read
	@mkdir -p $(FUZZ_BUILD)/png_corpus
	@$(FUZZ_BUILD)/tests/tg_fuzz_png_read -max_total_time=$(FUZZ_TIME) -runs=$(FUZZ_RUNS) -timeout=5 \
	    -max_len=65536 \
	    -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/png_corpus tests/file/fuzz_corpus

# The font readers under libFuzzer, FUZZ_TIME seconds each (PSF, BDF, .hex, and any of them
# through gzip), the same way: new inputs to $(FUZZ_BUILD)/fonts_corpus/KIND.
FONT_FUZZ_KINDS := psf bdf hex gzip
.PHONY: fuzz-fonts
fuzz-fonts: deps
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	       -DTG_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j$(JOBS) $(patsubst %,--target tg_fuzz_font_%,$(FONT_FUZZ_KINDS))
	@set -e; for kind in $(FONT_FUZZ_KINDS); do \
	    mkdir -p $(FUZZ_BUILD)/fonts_corpus/$$kind; \
	    echo "fuzzing the $$kind reader for $(FUZZ_TIME) s"; \
	    $(FUZZ_BUILD)/tests/tg_fuzz_font_$$kind -max_total_time=$(FUZZ_TIME) -runs=$(FUZZ_RUNS) \
	        -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/font_$$kind- \
	        $(FUZZ_BUILD)/fonts_corpus/$$kind tests/formats/fuzz_corpus/$$kind; \
	done

# The palette readers and the .gpl writer under libFuzzer for FUZZ_TIME seconds, the same
# way: new inputs to $(FUZZ_BUILD)/palette_corpus. Inputs up to 16 KiB, so that mutations
# reach past 256 colour lines.
.PHONY: fuzz-palettes
fuzz-palettes: deps
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	       -DTG_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j$(JOBS) --target tg_fuzz_palette
	@mkdir -p $(FUZZ_BUILD)/palette_corpus
	@$(FUZZ_BUILD)/tests/tg_fuzz_palette -max_total_time=$(FUZZ_TIME) -runs=$(FUZZ_RUNS) -timeout=10 \
	    -max_len=16384 -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/palette- \
	    $(FUZZ_BUILD)/palette_corpus tests/formats/fuzz_corpus/palette

# Benchmarks, in a Release build of their own, at start-up scales 1 to 4, each on a private
# Xvfb screen sized for its scale (or on the displays TG_BENCH_DISPLAY lists, e.g. :5 or
# :5,:6): make bench (per-key work and presents, in process), make bench-launch (launch,
# memory, key to pixel and idle CPU, from outside, beside a raw Xlib + MIT-SHM program and a
# bare SDL2 program). BENCH_ARGS go to the program, e.g.
# make bench BENCH_ARGS=--benchmark_filter=clear, make bench-launch BENCH_ARGS='--runs 3'.
BENCH_BUILD ?= build-bench
BENCH_ARGS  ?=
.PHONY: bench bench-launch bench-wayland bench-build
bench-build: deps
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DTG_BENCH=ON >/dev/null
	@cmake --build $(BENCH_BUILD) -j$(JOBS) --target tessaglyph tg_keys_bench tg_baseline_sdl \
	    tg_baseline_x11 tg_baseline_wayland tg_measure tg_measure_wayland

bench: bench-build
	@$(BENCH_BUILD)/bench/tg_keys_bench $(BENCH_ARGS)

bench-launch: bench-build
	@$(BENCH_BUILD)/bench/tg_measure $(BENCH_ARGS)

# Reading and writing a 100 x 100 glyph file with libpng, in memory.
.PHONY: bench-file
bench-file: deps
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DTG_BENCH=ON >/dev/null
	@cmake --build $(BENCH_BUILD) -j$(JOBS) --target tg_file_bench
	@$(BENCH_BUILD)/bench/tg_file_bench $(BENCH_ARGS)

# The font codecs on Unifont's whole .hex, in memory: read, lookup, a write after one edit.
.PHONY: bench-fonts
bench-fonts: deps
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DTG_BENCH=ON >/dev/null
	@cmake --build $(BENCH_BUILD) -j$(JOBS) --target tg_formats_bench
	@$(BENCH_BUILD)/bench/tg_formats_bench $(BENCH_ARGS)

# The same under Wayland: weston's X11 backend in a private Xvfb, the editor's own Wayland
# window beside a raw wl_shm client, and its SDL room beside the bare SDL2 program; also the
# rate at which a burst of keys is drained.
bench-wayland: bench-build
	@$(BENCH_BUILD)/bench/tg_measure_wayland $(BENCH_ARGS)

# The terminal room from outside: bytes written per key (the editor in a pseudo-terminal
# answering as kitty or xterm), and key to first pixel change in xterm as a VT340 (sixel)
# and in kitty under a private Xvfb, beside a bare program writing one cell per key
# (BENCH_ARGS=--bytes for the bytes alone).
.PHONY: bench-term
bench-term: deps
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DTG_BENCH=ON >/dev/null
	@cmake --build $(BENCH_BUILD) -j$(JOBS) --target tessaglyph tg_term_floor tg_measure_term
	@$(BENCH_BUILD)/bench/tg_measure_term $(BENCH_ARGS)
