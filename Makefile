# The two entry points: `make run` and `make test`. Both install what is
# missing first (scripts/install-deps), then build.

BUILD      ?= build
SAN_BUILD  ?= build-san
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

# ccache keys on paths relative to the checkout, so another clone reuses them.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: run run-server test deps build build-san tsan clean

# The operator's program against simulated signs on loopback (scripts/demo);
# builds only what it runs, `make test` builds the rest.
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j$(JOBS) --target signdesk signdesk-cli signdesk-devsim
	./scripts/demo $(BUILD)

# The organisation server on loopback with a demonstration organisation.
run-server: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j$(JOBS) --target signdesk-server signdesk-devsim
	./scripts/run-server $(BUILD)/tools/signdesk-server/signdesk-server $(BUILD)/tools/signdesk-devsim/signdesk-devsim

test: build build-san
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS) -L 'unit|smoke|gui'
	cd $(BUILD) && ctest --output-on-failure -L integration
	cd $(SAN_BUILD) && LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j$(JOBS) -L 'unit|smoke'
	$(MAKE) tsan

deps:
	./scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSIGNDESK_WERROR=ON $(CMAKE_ARGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j$(JOBS)

# Headless libraries and their tests with address/undefined sanitizers,
# built with clang so the libFuzzer targets come along.
$(SAN_BUILD)/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DSIGNDESK_SANITIZE=ON -DSIGNDESK_WERROR=ON $(CMAKE_ARGS)

build-san: deps $(SAN_BUILD)/build.ninja
	cmake --build $(SAN_BUILD) -j$(JOBS)

# The task engine and the protocol fronts under ThreadSanitizer, in a build
# of their own (only the targets those tests need); the last step of `make test`.
tsan: deps
	./scripts/tsan-engine $(CURDIR)/$(TSAN_BUILD)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD)
