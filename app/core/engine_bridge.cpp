// Filled in by the component's own change.
