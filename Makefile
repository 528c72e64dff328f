# Ordrake and Pavimo: one command per job. `make run` and `make test` set up a fresh machine.
SHELL := /bin/bash
JOBS  ?= $(shell nproc)
BUILD ?= build
ASAN  ?= build-asan
FUZZB ?= build-fuzz
# Tests never need a display or an audio device.
TESTENV := SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen
BENCHB ?= build-bench

PACKAGES := cmake ninja-build g++ clang libclang-rt-14-dev pkg-config \
  libgtest-dev libgmock-dev libbenchmark-dev libicu-dev \
  libsdl2-dev libsdl2-mixer-dev libsdl2-ttf-dev libsdl2-image-dev libfontconfig-dev libfreetype-dev \
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n fonts-arphic-uming fonts-wqy-microhei \
  libgsf-bin libgsf-1-dev python3 python3-olefile \
  xvfb imagemagick xdotool

.PHONY: deps build test test-normal test-asan run editor bench fuzz clean

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing: $$missing"; \
	    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing; \
	  else \
	    echo "Missing packages; run as root:"; echo "  apt-get update && apt-get install -y $$missing"; exit 1; \
	  fi; \
	fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Everything: both programs, the demo content, the tests and tools.
build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The test builds turn the project's own warnings into errors.
test-normal: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORDRAKE_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && $(TESTENV) ctest --output-on-failure -j $(JOBS) --timeout 300

test-asan: deps
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORDRAKE_SANITIZE=ON -DORDRAKE_WERROR=ON
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && $(TESTENV) ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

test: test-normal test-asan

# The game and its demo content only.
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target Ordrake demo_content_files
	cd $(BUILD)/bin && ./Ordrake

# The editor only.
editor: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target Pavimo
	cd $(BUILD)/bin && ./Pavimo

bench: deps
	cmake -S . -B $(BENCHB) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORDRAKE_BENCH=ON -DORDRAKE_EDITOR=ON
	cmake --build $(BENCHB) -j $(JOBS)
	@for b in $$(find $(BENCHB) -name "*_bench" -type f -perm -u+x | sort); do [ -x "$$b" ] && { echo "== $$b"; QT_QPA_PLATFORM=offscreen "$$b"; }; done; true

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZB) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORDRAKE_FUZZ=ON -DORDRAKE_EDITOR=OFF
	cmake --build $(FUZZB) -j $(JOBS)
	@for f in $(FUZZB)/fuzz/fuzz_*; do [ -x "$$f" ] || continue; n=$$(basename $$f); \
	  mkdir -p fuzz/corpus/$$n; echo "== $$n"; \
	  $$f -max_total_time=$${FUZZ_SECONDS:-60} -artifact_prefix=fuzz/regressions/$$n- fuzz/corpus/$$n $$([ -d fuzz/$${n#fuzz_}/seeds ] && echo fuzz/$${n#fuzz_}/seeds) 2>&1 | tail -5; done

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZB) $(BENCHB)
