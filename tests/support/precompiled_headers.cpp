// Anchors the precompiled headers the test suites share.
