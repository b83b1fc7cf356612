// The test support helpers are header-only; a library target needs one unit.
