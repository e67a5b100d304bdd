"""Test-side helpers of the loopback service's tests: a small HTTPS client, the harness
process, and account material made from the service contract (never from the service's own
code, so a misreading in either shows up)."""
