// No code: the target that compiles the suites' precompiled headers needs a source.
