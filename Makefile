# Ordrake and Pavimo: one command per job. `make run` and `make test` set up a fresh machine;
# `make` alone lists the targets.
SHELL := /bin/bash
.DEFAULT_GOAL := help
JOBS  ?= $(shell nproc)
BUILD ?= build
ASAN  ?= build-asan
FUZZB ?= build-fuzz
BENCHB ?= build-bench
# Where `make install` puts the game, the editor and the demo content: one program folder of
# the user's own (both programs read and write their files there), outside every build folder.
PREFIX ?= $(HOME)/Ordrake
FUZZ_SECONDS ?= 60
# Tests never need a display or an audio device.
TESTENV := SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen

PACKAGES := cmake ninja-build g++ clang libclang-rt-14-dev pkg-config \
  libgtest-dev libgmock-dev libbenchmark-dev libicu-dev \
  libsdl2-dev libsdl2-mixer-dev libsdl2-ttf-dev libsdl2-image-dev libfontconfig-dev libfreetype-dev \
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n fonts-arphic-uming fonts-wqy-microhei fonts-dejavu-core \
  libgsf-bin libgsf-1-dev python3 python3-olefile \
  xvfb imagemagick xdotool

# The one configuration of each build folder, whichever target uses it: `make run`, `make build`,
# `make install` and `make test` share `build`, so none of them rebuilds what another built.
# The project's own warnings are errors in every build.
BUILD_CONFIG := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORDRAKE_WERROR=ON
ASAN_CONFIG  := -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORDRAKE_SANITIZE=ON -DORDRAKE_WERROR=ON
BENCH_CONFIG := -G Ninja -DCMAKE_BUILD_TYPE=Release -DORDRAKE_BENCH=ON -DORDRAKE_EDITOR=ON
FUZZ_CONFIG  := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORDRAKE_FUZZ=ON -DORDRAKE_EDITOR=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

# $(call writable,TREES[,TOPS]): stops with one line, before anything is written, when the user
# running make cannot write where a target writes: each of TREES that exists with every file and
# folder in it, each of TOPS that exists itself only, and for each that does not exist yet, the
# nearest folder above it, where it would be made. Symlinks are not looked through: a build
# folder links to source headers, which no build writes. The line names the first file at fault
# and the command that, run as root, makes all of them the user's.
define writable
	@u=$$(id -un); bad=; new=; give=; \
	for e in $(addprefix tree:,$(1)) $(addprefix top:,$(2)); do \
	  p=$${e#*:}; depth=; [ "$${e%%:*}" = tree ] || depth="-maxdepth 0"; \
	  if [ -e "$$p" ]; then \
	    f=$$(find -H "$$p" $$depth ! -type l \( ! -writable -o -type d \( ! -readable -o ! -executable \) \) -print -quit 2>/dev/null); \
	    [ -z "$$f" ] || { [ -n "$$bad" ] || bad="write $$f, made by $$(stat -c %U "$$f")"; give="$$give $$(realpath "$$p")"; }; \
	  else \
	    a=$$(dirname "$$p"); while [ ! -e "$$a" ]; do a=$$(dirname "$$a"); done; \
	    [ -w "$$a" ] && [ -x "$$a" ] || { [ -n "$$bad" ] || bad="make $$p in $$(realpath "$$a"), made by $$(stat -c %U "$$a")"; \
	      new="$$new $$(realpath -m "$$p")"; give="$$give $$(realpath -m "$$p")"; }; \
	  fi; \
	done; \
	if [ -n "$$bad" ]; then \
	  echo "make: $$u cannot $$bad: as root run '$${new:+mkdir -p$$new && }chown -R $$u$$give', then run this again"; \
	  exit 1; fi
endef

# $(call removable,FOLDER): stops with one line when the user running make cannot remove FOLDER
# whole: that needs every folder in it, and the folder that holds it, to be the user's to list
# and change (symlinks are removed, not looked through).
define removable
	@p="$(1)"; u=$$(id -un); what=; \
	if [ -e "$$p" ] || [ -L "$$p" ]; then \
	  up=$$(dirname "$$p"); \
	  if [ -w "$$up" ] && [ -x "$$up" ]; then \
	    bad=$$(find "$$p" -type d \( ! -writable -o ! -readable -o ! -executable \) -print -quit 2>/dev/null); \
	  else bad=$$(realpath "$$up"); what=", which holds $$p"; fi; \
	  if [ -n "$$bad" ]; then \
	    echo "make: $$u cannot remove $$p: $$u cannot change $$bad$$what, made by $$(stat -c %U "$$bad"): run make clean as root"; \
	    exit 1; fi; \
	fi
endef

# $(call configure,FOLDER,OPTIONS): runs CMake when the folder has no build files yet or was
# last configured with other options (kept in FOLDER/ordrake-config).
define configure
	$(call writable,$(1))
	@if [ ! -f $(1)/build.ninja ] || [ "$$(cat $(1)/ordrake-config 2>/dev/null)" != "$(strip $(2))" ]; then \
	  cmake -S . -B $(1) $(2) && echo "$(strip $(2))" > $(1)/ordrake-config; fi
endef

.PHONY: help deps build test test-normal test-asan run editor install bench fuzz clean

# `make` alone: what each target does. Builds nothing.
help:
	@echo "make deps         install the Debian packages the build needs (the only step that needs root)"
	@echo "make run          build the game and its demo content in build/, then start the game"
	@echo "make editor       build the tile-library editor in build/, then start it"
	@echo "make install      install the game, the editor and the demo content into PREFIX (now $(PREFIX))"
	@echo "make test         build everything and run every test: normal build, then sanitizer build"
	@echo "make test-normal  build everything in build/ and run every test there only (about half the time)"
	@echo "make test-asan    build in build-asan/ with AddressSanitizer and UBSan and run every test there"
	@echo "make build        build both programs, the demo content, the tests and tools in build/"
	@echo "make bench        build the benchmarks in build-bench/ and run them, ending with their summary lines"
	@echo "make fuzz         build the fuzzers in build-fuzz/ and run each for FUZZ_SECONDS (now $(FUZZ_SECONDS)) seconds"
	@echo "make clean        remove the build folders (build/bin with them); never the installed folder"
	@echo "Set JOBS to the number of parallel build jobs (now $(JOBS))."

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done | paste -sd ' ' -); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing: $$missing"; \
	    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; \
	  else \
	    echo "Missing packages; install them as root with: make deps (or apt-get update && apt-get install -y $$missing)"; exit 1; \
	  fi; \
	fi

# Everything: both programs, the demo content, the tests and tools.
build: deps
	$(call configure,$(BUILD),$(BUILD_CONFIG))
	cmake --build $(BUILD) -j $(JOBS)

# Each test's time limit only ends a hang. The longest test takes about 11 s in build and 75 s
# in build-asan on a free machine, and 220 s and 770 s where every core is shared with eight
# busy processes: the limits leave twice that.
test-normal: build
	cd $(BUILD) && $(TESTENV) ctest --output-on-failure -j $(JOBS) --timeout 600

test-asan: deps
	$(call configure,$(ASAN),$(ASAN_CONFIG))
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && $(TESTENV) ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 1500

test: test-normal test-asan

# The game and its demo content only.
run: deps
	$(call configure,$(BUILD),$(BUILD_CONFIG))
	cmake --build $(BUILD) -j $(JOBS) --target Ordrake demo_content_files
	cd $(BUILD)/bin && ./Ordrake

# The editor only.
editor: deps
	$(call configure,$(BUILD),$(BUILD_CONFIG))
	cmake --build $(BUILD) -j $(JOBS) --target Pavimo
	cd $(BUILD)/bin && ./Pavimo

# The game, the editor and the demo content into PREFIX; demo files only where the folder has
# no file the programs would read under that name. `make clean` never touches PREFIX.
install: deps
	@prefix=$$(realpath -m "$(PREFIX)"); \
	for b in $(BUILD) $(ASAN) $(FUZZB) $(BENCHB); do d=$$(realpath -m "$$b"); \
	  case "$$prefix/" in "$$d"/*) echo "PREFIX $(PREFIX) lies in the build folder $$b, which make clean deletes"; exit 1;; esac; \
	done
	$(call writable,$(BUILD),$(PREFIX))
	$(call configure,$(BUILD),$(BUILD_CONFIG))
	cmake --build $(BUILD) -j $(JOBS) --target Ordrake Pavimo add_missing_files demo_content_generated
	cmake --install $(BUILD) --prefix "$(PREFIX)"
	@echo "Installed into $(PREFIX): start the game with $(PREFIX)/Ordrake, the editor with $(PREFIX)/Pavimo"

# Builds the benchmark programs only, runs each, and ends with the summary lines of all of them.
bench: deps
	$(call configure,$(BENCHB),$(BENCH_CONFIG))
	cmake --build $(BENCHB) -j $(JOBS) --target benchmarks
	tools/run_benchmarks.sh $(BENCHB)

# Builds the fuzz targets only, runs each for FUZZ_SECONDS and gives a verdict per target. Each
# target's corpus is kept in fuzz/corpus, an input that breaks one in fuzz/regressions.
fuzz: deps
	$(call writable,fuzz/corpus fuzz/regressions $(FUZZB))
	$(call configure,$(FUZZB),$(FUZZ_CONFIG))
	cmake --build $(FUZZB) -j $(JOBS) --target fuzzers
	tools/run_fuzzers.sh $(FUZZB) $(FUZZ_SECONDS)

# Removes nothing when any of the folders cannot be removed whole.
clean:
	$(call removable,$(BUILD))
	$(call removable,$(ASAN))
	$(call removable,$(FUZZB))
	$(call removable,$(BENCHB))
	rm -rf $(BUILD) $(ASAN) $(FUZZB) $(BENCHB)
