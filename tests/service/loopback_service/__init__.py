"""Loopback test service: an in-memory stand-in for the messenger's remote service.

It serves HTTPS on 127.0.0.1 for end-to-end tests of real clients and for running the program
locally. It is test infrastructure, never shipped, and shares no code with the client: every
format it checks is re-implemented here from the service contract, so a misreading on either
side shows up as a refused request.
"""
