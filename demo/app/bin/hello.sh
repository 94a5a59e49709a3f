#!/bin/sh
echo "Hello from an installed program."
