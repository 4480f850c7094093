"""The auction web site: python3 -m web serves it (see __main__.py)."""
